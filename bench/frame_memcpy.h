// The yardstick of the paint benchmarks: one memcpy of a 640 x 480 frame,
// timed beside the work in every iteration (tFrameMemcpyFloor), and its own
// benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

// Source and target of the yardstick's copy, each on its own pages: a
// copy whose target lies a little past its source modulo 4096 bytes runs up
// to 15 times slower on some processors, which made a yardstick in two
// heap vectors depend on where the heap happened to put them.
class tFrameCopyBuffers {
public:
    static constexpr size_t kBytes = 640 * 480;  // a multiple of 4096
    static constexpr size_t kPage = 4096;

    tFrameCopyBuffers()
    {
        const auto base = reinterpret_cast<uintptr_t>(storage.data());
        source = storage.data() + ((kPage - base % kPage) % kPage);
        target = source + kBytes;
        std::memset(source, 7, kBytes);
    }
    void Copy()
    {
        std::memcpy(target, source, kBytes);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }

    uint8_t* source = nullptr;
    uint8_t* target = nullptr;

private:
    std::vector<uint8_t> storage = std::vector<uint8_t>(2 * kBytes + kPage);
};

// The copy timed beside the work, once per iteration, so that the two see
// the same machine: a busy neighbour or a clock that changes speed slows
// both alike. Call Time(state) in every iteration and Report(state, start)
// after the loop, start taken just before it.
class tFrameMemcpyFloor {
public:
    // One memcpy of the frame, outside the benchmark's own time.
    void Time(benchmark::State& state)
    {
        const auto outside = std::chrono::steady_clock::now();
        state.PauseTiming();
        buffers.source[rounds % tFrameCopyBuffers::kBytes] = static_cast<uint8_t>(rounds);
        const auto begin = std::chrono::steady_clock::now();
        buffers.Copy();
        copyNs += Ns(begin, std::chrono::steady_clock::now());
        ++rounds;
        state.ResumeTiming();
        asideNs += Ns(outside, std::chrono::steady_clock::now());
    }

    // Sets the counter "x_memcpy": the work's time per iteration since
    // start, without the copies, as a multiple of one copy.
    void Report(benchmark::State& state, std::chrono::steady_clock::time_point start) const
    {
        if (state.iterations() == 0 || rounds == 0 || copyNs <= 0.0) return;
        const double workNs = Ns(start, std::chrono::steady_clock::now()) - asideNs;
        state.counters["x_memcpy"] = (workNs / static_cast<double>(state.iterations())) / (copyNs / rounds);
    }

private:
    static double Ns(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
    {
        return std::chrono::duration<double, std::nano>(b - a).count();
    }

    tFrameCopyBuffers buffers;
    double copyNs = 0.0;
    double asideNs = 0.0;
    int64_t rounds = 0;
};

inline void BM_Memcpy640x480(benchmark::State& state)
{
    tFrameCopyBuffers buffers;
    for (auto _ : state) buffers.Copy();
}
