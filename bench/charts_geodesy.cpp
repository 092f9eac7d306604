// The chart engine's table trigonometry and the rotation of a coded point
// list (one 128-value chunk, as the line drawing fetches them), against the
// library's sine and a plain floating-point rotation of the same points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "charts/engine/wk_engine.h"

namespace {

constexpr int kAngles = 4096;

std::vector<double> Angles()
{
    std::mt19937 rnd(3);
    std::uniform_real_distribution<double> a(-6.3, 6.3);
    std::vector<double> v(kAngles);
    for (double& x : v) x = a(rnd);
    return v;
}

// The engine's sine table, handed over and built once.
void BuildTable()
{
    static std::vector<double> table(kWkSineCount, 0.0);
    if (!SineTableReady()) {
        InstallSineTable(table);
        BuildSineTable();
    }
}

void BM_TableSin(benchmark::State& state)
{
    BuildTable();
    const std::vector<double> angles = Angles();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(TableSin(angles[i++ & (kAngles - 1)]));
}
BENCHMARK(BM_TableSin);

void BM_StdSin(benchmark::State& state)
{
    const std::vector<double> angles = Angles();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::sin(angles[i++ & (kAngles - 1)]));
}
BENCHMARK(BM_StdSin);

void BM_TableArcSin(benchmark::State& state)
{
    BuildTable();
    const std::vector<double> angles = Angles();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(TableArcSin(std::sin(angles[i++ & (kAngles - 1)])));
}
BENCHMARK(BM_TableArcSin);

void BM_StdArcSin(benchmark::State& state)
{
    const std::vector<double> angles = Angles();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::asin(std::sin(angles[i++ & (kAngles - 1)])));
}
BENCHMARK(BM_StdArcSin);

// A chunk of a coded line: a move, then 61 short deltas.
std::vector<int32_t> CodedChunk()
{
    std::mt19937 rnd(7);
    std::uniform_int_distribution<int32_t> step(-6, 6);
    std::vector<int32_t> v = {0, 0, 0, 0, 400, 300};
    while (v.size() < 129) {
        int32_t dx = step(rnd);
        const int32_t dy = step(rnd);
        if (dx == 0 && dy == 0) dx = 1;
        v.push_back(dx);
        v.push_back(dy);
    }
    v.resize(129);
    v[0] = 128;
    return v;
}

void BM_RotateCodedPoints(benchmark::State& state)
{
    const std::vector<int32_t> chunk = CodedChunk();
    std::vector<int32_t> work(chunk.size());
    wkRotation r;
    InitRotation(&r);
    SetRotationAngle(&r, 37.0);
    SetRotationPivot(&r, 512, 384);
    for (auto _ : state) {
        work = chunk;
        benchmark::DoNotOptimize(RotateCodedPoints(work, &r));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_RotateCodedPoints);

// The same chunk's points rotated in doubles with the library's sine and
// cosine, written back as rounded deltas.
void BM_RotateCodedPointsStdSin(benchmark::State& state)
{
    const std::vector<int32_t> chunk = CodedChunk();
    std::vector<int32_t> work(chunk.size());
    const double a = 37.0 / 57.29577951308;
    for (auto _ : state) {
        work = chunk;
        const double s = std::sin(a);
        const double c = std::cos(a);
        double x = work[4] - 512.0;
        double y = work[5] - 384.0;
        long px = std::lround(x * c - y * s);
        long py = std::lround(x * s + y * c);
        work[4] = static_cast<int32_t>(px + 512);
        work[5] = static_cast<int32_t>(py + 384);
        for (size_t i = 6; i + 1 < work.size(); i += 2) {
            x += work[i];
            y += work[i + 1];
            const long nx = std::lround(x * c - y * s);
            const long ny = std::lround(x * s + y * c);
            work[i] = static_cast<int32_t>(nx - px);
            work[i + 1] = static_cast<int32_t>(ny - py);
            px = nx;
            py = ny;
        }
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_RotateCodedPointsStdSin);

}  // namespace

BENCHMARK_MAIN();
