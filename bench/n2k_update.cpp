// Sending a 256 KiB software update over the virtual bus to 1, 2 and 3
// devices, on a manual clock: every 5 ms step dispatches the replies to the
// bus monitor, runs its step (which hands half the block queue to the stack
// every 105 ms pass) and polls the stack (one fast packet per poll), the
// stack's tick every second step. The devices are played by a probe: each
// answers status 6 when it has seen every block of the window, status 8 after
// the last one.
//
// Counters:
//   sim_ms        simulated time from the request to the last status 8
//   bytes_per_s   image bytes over that time
//   pace_ratio    sim_ms over the pace the unit sets: per window of 32 blocks
//                 the passes that halve the queue (6 passes of 105 ms)
//   cpu_us_block  CPU time per block sent
//   cpu_ratio     that over encoding the block's 20 frames alone (the
//                 stack's sender and poll on an idle bus), same run
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_can_link.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/n2k_update_sender.h"
#include "platform/socket_can.h"

namespace {

constexpr uint32_t kImageBytes = 256 * 1024;
constexpr uint16_t kImageId = 604;
constexpr uint32_t kStepMs = 5;
constexpr uint32_t kPassMs = 105;

uint32_t gClock = 0;
uint32_t Clock()
{
    return gClock;
}

tN2kBusMonitor* gMonitor = nullptr;
void Handler(uint32_t pgn, uint8_t source, uint8_t own, uint16_t length, const uint8_t* data)
{
    gMonitor->OnMessage(pgn, source, own, length, data);
}

std::vector<uint8_t> Image()
{
    std::vector<uint8_t> image(kImageBytes);
    uint32_t sum = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 131 + i / 977);
        if (i >= 256) sum += image[i];
    }
    image[4] = static_cast<uint8_t>(sum);
    image[5] = static_cast<uint8_t>(sum >> 8);
    image[12] = kImageId & 0xFF;
    image[13] = kImageId >> 8;
    return image;
}

void Send(tCanEndpoint& probe, uint32_t id, std::vector<uint8_t> bytes)
{
    tCanWireFrame f;
    f.id = id;
    f.extended = true;
    f.length = static_cast<uint8_t>(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) f.data[i] = bytes[i];
    (void)probe.Send(f);
}

uint32_t PeerId(uint32_t pgn, uint8_t source)
{
    return 6u << 26 | pgn << 8 | source;
}

// A claim and a product information (fast packet) of a fluid level sender.
void Announce(tCanEndpoint& probe, uint8_t address)
{
    const uint64_t name = (uint64_t{0xA5} << 21 | address) | uint64_t{0x80} << 56;
    std::vector<uint8_t> claim(8);
    for (int i = 0; i < 8; ++i) claim[i] = static_cast<uint8_t>(name >> (8 * i));
    Send(probe, PeerId(60928, address) | 0xFF00, claim);
    std::vector<uint8_t> d(134, 0);
    d[2] = 1781 & 0xFF;
    d[3] = 1781 >> 8;
    size_t at = 0;
    for (uint8_t counter = 0; at < d.size(); ++counter) {
        std::vector<uint8_t> f(8, 0xFF);
        f[0] = static_cast<uint8_t>(1 << 5 | counter);
        int i = 1;
        if (counter == 0) {
            f[1] = static_cast<uint8_t>(d.size());
            i = 2;
        }
        for (; i < 8 && at < d.size(); ++i) f[static_cast<size_t>(i)] = d[at++];
        Send(probe, PeerId(126996, address), f);
    }
}

struct tRun {
    double simMs = 0;
    double cpuSeconds = 0;
    uint32_t blocks = 0;
};

tRun Update(int targets)
{
    static int number = 0;
    const std::string bus = "virtual:bench_update" + std::to_string(getpid()) + "_" + std::to_string(++number);
    std::unique_ptr<tCanEndpoint> probe;
    (void)CanEndpointOpen(bus.c_str(), &probe);
    tN2kEndpointLink link(bus);
    tN2kStack stack(link);
    (void)stack.StackInit(41);
    tN2kBusMonitor monitor(stack);
    gMonitor = &monitor;
    for (int i = 0; i < 60; ++i) {
        stack.Poll(0);
        stack.Tick();
    }
    monitor.Start(tN2kDeviceList{});
    std::vector<uint8_t> addresses;
    for (int t = 0; t < targets; ++t) addresses.push_back(static_cast<uint8_t>(90 + t));
    for (uint8_t a : addresses) Announce(*probe, a);
    for (int i = 0; i < 40; ++i) {
        stack.DispatchReceived(&Handler);
        stack.Poll(0);
        stack.Tick();
    }
    gClock = 1000;
    tN2kUpdateSender sender(monitor, &Clock);
    const std::vector<uint8_t> image = Image();
    tUpdateImageInfo info;
    (void)CheckUpdateImage(image.data(), static_cast<uint32_t>(image.size()), info);
    sender.Begin(image, info);
    const uint32_t start = gClock;
    const auto cpu0 = std::clock();
    sender.SendRequest();
    auto reply = [&](uint8_t code) {
        const uint8_t r[7] = {0x41, 0x87, 0, code, 0, 0, 0};
        for (uint8_t a : addresses) sender.OnReply(a, 7, r);
    };
    reply(6);
    const uint32_t lastBlock = kImageBytes / 128;
    uint32_t windowFirst = 0;
    std::set<uint16_t> seen;
    tRun run;
    bool done = false;
    for (uint32_t step = 0; step < 400000 && !done; ++step) {
        gClock += kStepMs;
        stack.DispatchReceived(&Handler);
        monitor.Step();
        stack.Poll(0);
        if (step % 2 == 1) stack.Tick();
        tCanWireFrame f;
        while (probe->Receive(&f)) {
            if (((f.id >> 8) & 0x1FFFF) != 130818 || (f.data[0] & 0x1F) != 0) continue;
            seen.insert(static_cast<uint16_t>(f.data[6] | f.data[7] << 8));
            ++run.blocks;
        }
        bool window = true;
        for (uint32_t b = windowFirst; b < windowFirst + 32 && window; ++b) window = seen.count(static_cast<uint16_t>(b)) > 0;
        if (!window) continue;
        windowFirst += 32;
        if (windowFirst > lastBlock) {
            reply(8);
            done = true;
        } else {
            reply(6);
        }
    }
    run.simMs = gClock - start;
    run.cpuSeconds = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    sender.End();
    return run;
}

// The encoding of blocks alone: the sender and the stack's polls until each
// block's 20 frames have gone, on an idle bus.
double EncodeSecondsPerBlock(int blocks)
{
    const std::string bus = "virtual:bench_encode" + std::to_string(getpid());
    std::unique_ptr<tCanEndpoint> probe;
    (void)CanEndpointOpen(bus.c_str(), &probe);
    tN2kEndpointLink link(bus);
    tN2kStack stack(link);
    (void)stack.StackInit(42);
    for (int i = 0; i < 60; ++i) {
        stack.Poll(0);
        stack.Tick();
    }
    const std::vector<uint8_t> image = Image();
    const auto cpu0 = std::clock();
    for (int b = 0; b < blocks; ++b) {
        (void)stack.SendReprogramData(kImageId, static_cast<uint16_t>(b), image.data(), kImageBytes);
        stack.Poll(0);
        tCanWireFrame f;
        while (probe->Receive(&f)) {
        }
    }
    return static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC / blocks;
}

void BM_UpdateTargets(benchmark::State& state)
{
    const int targets = static_cast<int>(state.range(0));
    tRun run;
    for (auto _ : state) run = Update(targets);
    const double windows = kImageBytes / 4096.0 + 1;
    const double paceMs = windows * 6 * kPassMs;
    const double encode = EncodeSecondsPerBlock(2048);
    state.counters["sim_ms"] = run.simMs;
    state.counters["bytes_per_s"] = run.simMs > 0 ? kImageBytes / (run.simMs / 1000.0) : 0;
    state.counters["pace_ratio"] = run.simMs / paceMs;
    const double perBlock = run.blocks > 0 ? run.cpuSeconds / run.blocks : 0;
    state.counters["cpu_us_block"] = perBlock * 1e6;
    state.counters["cpu_ratio"] = encode > 0 ? perBlock / encode : 0;
}
BENCHMARK(BM_UpdateTargets)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
