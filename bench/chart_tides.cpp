// The chart tide tables: the harmonic value of a 150-constituent station on
// the engine's sine table against the same 150 terms with the library cosine
// in one run (the table path must not be the dearer one), and the station
// queries the chart adapter calls for its pages: a day's tide events, a
// 500-sample tide curve (under 5 ms each) and a two-component current's day
// events (under 30 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_fixture.h"
#include "charts/engine/geodesy.h"
#include "charts/tides/harmonic_prediction.h"
#include "charts/tides/station_queries.h"

using namespace chart_tides;

namespace {

// Holds what the benchmarks share, each part leaning on an earlier one: the engine works on the
// installed sines, the source reads from blob, and the context is opened on the source. The object
// must therefore stay in place as long as any query runs.
struct Stations {
    std::vector<double> sines = std::vector<double>(kWkSineCount, 0.0);
    std::vector<uint8_t> blob;
    SpanStationSource* source = nullptr;
    CwkTideContext context;

    Stations()
    {
        // BuildSineTable takes no buffer, so the table has to be installed before it is built.
        InstallSineTable(sines);
        BuildSineTable();
        std::ifstream in(BenchFixture("tests/charts/fixtures/chart_stations.bin"), std::ios::binary);
        blob.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The source gets a span over blob, not its own bytes, so blob must be filled before this
        // and not resized afterwards.
        source = new SpanStationSource(std::span<const uint8_t>(blob));
        InitTideContext(&context);
        OpenTideStations(&context, source);
        SetTideTimeOffset(&context, -50000);
    }
};

Stations& Fixture()
{
    // Built on the first call, so loading the file and building the table happen once per run and
    // outside the timed loops.
    static Stations s;
    return s;
}

// Station 13 carries 150 constituents (Boston's, padded).
HarmonicStation& Station150()
{
    static HarmonicStation station;
    static bool ready = false;
    if (!ready) {
        Stations& s = Fixture();
        int32_t service = 0;
        uint32_t position = 0;
        StationHeader header;
        s.source->LookupServiceData(kServiceTides, &service);
        s.source->FindPortDataHeader(kClassTideStation, 13, service, &position);
        s.source->ReadStationHeader(service, position, &header);
        InitHarmonicStation(&station, &s.context, false);
        // This writes to the context that all the benchmarks share, not to a copy. The year is the
        // one BM_TideValueAt150 evaluates.
        s.context.baseYear = s.context.requestedYear = 2010;
        uint16_t fonte = header.fonte;
        DecodeHarmonicTideStation(&station, service, position, header, &fonte);
        // Every constituent takes part.
        for (int32_t i = 0; i < kMaxConstituents; ++i) {
            // A zero weight would add nothing to the sum, so it becomes 1e-3 in both slots;
            // weights already set keep their value.
            if (station.weights[0][0][i] == 0.0) station.weights[0][0][i] = station.weights[0][1][i] = 1e-3;
        }
        ready = true;
    }
    return station;
}

void BM_TideValueAt150(benchmark::State& state)
{
    HarmonicStation& st = Station150();
    int64_t start = 0;
    YearStart(st, 2010, &start);
    // Starts 40 days (3,456,000 s) into 2010 and moves on 61 s per iteration, so no two iterations
    // evaluate the same moment.
    int64_t t = start + 86400 * 40;
    for (auto _ : state) {
        double v = 0;
        HarmonicDerivative(&st, 0, 2010, t, 0, &v);
        benchmark::DoNotOptimize(v);
        t += 61;
    }
}
BENCHMARK(BM_TideValueAt150);

void BM_LibraryCos150(benchmark::State& state)
{
    HarmonicStation& st = Station150();
    const CwkTideContext& c = *st.context;
    // Seconds since the start of the year, with the same start and step as BM_TideValueAt150, so
    // both loops cover the same times.
    double tau = 86400.0 * 40;
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < kMaxConstituents; ++i) {
            sum += st.weights[0][0][i] * std::cos(c.speed[i] * tau + c.argument[0][i] - c.phase[0][i]);
        }
        benchmark::DoNotOptimize(sum);
        tau += 61;
    }
}
BENCHMARK(BM_LibraryCos150);

void BM_LoadTideEvents(benchmark::State& state)
{
    Stations& s = Fixture();
    TideRecord events[kTideEventSlots];
    // One untimed call checks the result; the loop then measures the query without a test of its
    // own.
    if (LoadTideEvents(&s.context, 1, 150310, events) != kWkSuccess) state.SkipWithError("no events");
    for (auto _ : state) benchmark::DoNotOptimize(LoadTideEvents(&s.context, 1, 150310, events));
}
BENCHMARK(BM_LoadTideEvents)->Unit(benchmark::kMillisecond);

void BM_LoadTideCurve500(benchmark::State& state)
{
    Stations& s = Fixture();
    // Allocated once before the loop, so the timing holds no allocation of the 500 records.
    std::vector<TideRecord> curve(500);
    if (LoadTideCurve(&s.context, 1, 150310, 0, 25, 1, curve) != kWkSuccess) state.SkipWithError("no curve");
    for (auto _ : state) benchmark::DoNotOptimize(LoadTideCurve(&s.context, 1, 150310, 0, 25, 1, curve));
}
BENCHMARK(BM_LoadTideCurve500)->Unit(benchmark::kMillisecond);

void BM_LoadCurrentEventsTwoComponents(benchmark::State& state)
{
    Stations& s = Fixture();
    CurrentRecord events[kCurrentEventSlots];
    // The same array is refilled by each iteration, after one checked call outside the timing.
    if (LoadCurrentEvents(&s.context, 106, 150310, events) != kWkSuccess) state.SkipWithError("no events");
    for (auto _ : state) benchmark::DoNotOptimize(LoadCurrentEvents(&s.context, 106, 150310, events));
}
BENCHMARK(BM_LoadCurrentEventsTwoComponents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
