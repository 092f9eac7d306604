// The yardstick of the paint benchmarks: one memcpy of a 640 x 480 frame,
// measured once per run, and its own benchmark. ReportAgainstMemcpy sets the
// counter "x_memcpy": the time per iteration since start as a multiple of it.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

// Nanoseconds of one memcpy of a 640 x 480 frame, measured once.
inline double FrameMemcpyNs()
{
    static const double ns = [] {
        std::vector<uint8_t> a(640 * 480, 7), b(640 * 480);
        const int rounds = 2000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            a[static_cast<size_t>(i) % a.size()] = static_cast<uint8_t>(i);
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::nano>(end - start).count() / rounds;
    }();
    return ns;
}

inline void ReportAgainstMemcpy(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) {
        state.counters["x_memcpy"] = ns / static_cast<double>(state.iterations()) / FrameMemcpyNs();
    }
}

inline void BM_Memcpy640x480(benchmark::State& state)
{
    std::vector<uint8_t> a(640 * 480, 7), b(640 * 480);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
