// Cost of the event generator's whole periodic step and of the serial
// service link's parsing.
//
// Step: the whole step (NMEA 2000 poll off, service link idle, timer scan,
// sonar log checks, the core's storage, supply and load checks) with 50
// running timers none of which is due, against the timer scan alone in the
// same run; p50 and p99 of single steps are reported in nanoseconds. The
// step's budget is 5 ms; its p99 should stay within 50 us.
//
// Link: a download of 1 MiB in 1024 blocks of 1028 bytes fed to the receive
// routine in 1274-byte pieces (as the serial port hands them on) with a step
// after each piece, against the CRC-16 of the same bytes alone.
//
// Everything runs on the benchmark's thread before any task exists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "events/event_generator.h"
#include "events/service_link.h"
#include "foundation/checksums.h"
#include "kernel/mail.h"

namespace {

template <class F>
void Percentiles(benchmark::State& state, F&& body)
{
    std::vector<double> ns;
    ns.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        if (ns.size() < (1u << 20)) ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    std::sort(ns.begin(), ns.end());
    if (ns.empty()) return;
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p99_ns"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
}

void BM_PeriodicStepWhole(benchmark::State& state)
{
    tEventGenerator core;
    tMailbox box;
    for (int i = 0; i < 50; ++i) core.StartPeriodicTimer(3'600'000, box.Handle());
    Percentiles(state, [&] { core.PeriodicStep(); });
}
BENCHMARK(BM_PeriodicStepWhole);

void BM_TimerScanAlone(benchmark::State& state)
{
    tEventGenerator core;
    tMailbox box;
    for (int i = 0; i < 50; ++i) core.StartPeriodicTimer(3'600'000, box.Handle());
    uint32_t tick = 0;
    Percentiles(state, [&] { core.ScanTimers(++tick); });
}
BENCHMARK(BM_TimerScanAlone);

uint32_t gNow = 0;

std::vector<uint8_t> Download()
{
    std::vector<uint8_t> bytes = {0xAA, 0x55, 9, 4, 0x04, 0x00,
                                  static_cast<uint8_t>(kServiceDownloadGuard >> 8),
                                  static_cast<uint8_t>(kServiceDownloadGuard)};
    bytes.push_back(Crc8(bytes.data(), 8));
    for (int n = 0; n < 1024; ++n) {
        std::vector<uint8_t> block = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        for (int i = 0; i < 1024; ++i) block.push_back(static_cast<uint8_t>(1 + (n + i) % 255));
        const uint16_t crc = Crc16(block.data(), static_cast<int32_t>(block.size()));
        block.push_back(static_cast<uint8_t>(crc >> 8));
        block.push_back(static_cast<uint8_t>(crc));
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

void BM_LinkBlockDownload(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Download();
    tServiceLinkIo io;
    io.now = [] { return gNow; };
    for (auto _ : state) {
        tServiceLink link(io);
        link.Open(kServiceLinkBaud, kServiceLinkPort);
        for (size_t at = 0; at < bytes.size(); at += 1274) {
            const size_t n = std::min<size_t>(1274, bytes.size() - at);
            link.Receive(bytes.data() + at, static_cast<int32_t>(n));
            link.Step();
        }
        if (!link.Status().downloadGood) state.SkipWithError("download not complete");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LinkBlockDownload)->Unit(benchmark::kMicrosecond);

void BM_Crc16OfTheSameBytes(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Download();
    for (auto _ : state) benchmark::DoNotOptimize(Crc16(bytes.data(), static_cast<int32_t>(bytes.size())));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Crc16OfTheSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
