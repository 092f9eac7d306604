// Ingest rates of the host ports: CAN frames drained by one 10 ms poll, serial
// bytes delivered to the receive callback through a pseudo-terminal, and the
// Internet checksum sum the TCP/IP kit runs over every frame.
//
// For scale: a CAN bus at 250 kbit/s carries about 2000 frames/s (20 per
// poll); a serial line at 115200 baud about 11520 bytes/s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/can_port.h"
#include "host/ethernet_port.h"
#include "host/serial_port.h"
#include "platform/socket_can.h"

namespace {

// Plays both ends of a virtual bus: peer sends the frames, and the port under test, opened on the
// same bus name, receives them. The argument is the number of frames waiting when CanPoll runs.
void BM_CanPollDrain(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    CanInit();
    // The process id in the name keeps two benchmark processes running at once off each other's
    // bus.
    const std::string bus = "virtual:bench" + std::to_string(getpid());
    CanSetInterfaceName(bus.c_str());
    std::unique_ptr<tCanEndpoint> peer;
    uint8_t handle = 0;
    if (CanEndpointOpen(bus.c_str(), &peer) != 0 || CanOpen(1, kCanModeExtended, &handle) != kCanOk) {
        state.SkipWithError("no virtual CAN bus");
        return;
    }
    CanSetBusOutput(handle, kCanOutputNormal);
    CanSetBitTiming(handle, kCanRate250k, 0, 0, 0, 0, 0);
    tCanWireFrame wire;
    wire.extended = true;
    wire.length = 8;
    tCanFrame frame;
    for (auto _ : state) {
        // Sending is kept out of the measured time, which covers the one poll and the reads.
        state.PauseTiming();
        for (int i = 0; i < frames; ++i) {
            // Consecutive identifiers make every frame of a batch distinct: 20 frames end at
            // 0x09F80113, 255 at 0x09F801FE. They do not fit in 11 bits, hence the extended flag.
            wire.id = 0x09F80100u + static_cast<uint32_t>(i);
            peer->Send(wire);
        }
        state.ResumeTiming();
        CanPoll();
        while (CanRead(handle, &frame) == kCanOk) benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    CanClose(handle);
}
BENCHMARK(BM_CanPollDrain)->Arg(20)->Arg(255);

// Atomic because the receive callback adds to it while the benchmark thread spins reading it.
// Relaxed order is enough, as the count is the only thing passed between them.
std::atomic<int64_t> gSerialBytes{0};
void CountBytes(tSharedRef<unsigned char>, int32_t count, void*)
{
    gSerialBytes.fetch_add(count, std::memory_order_relaxed);
}

void BM_SerialReceive(benchmark::State& state)
{
    int peer = -1;
    int terminal = -1;
    char name[128];
    // The benchmark writes to peer, the master side. The port is given the slave side by its path,
    // which openpty puts in name.
    if (openpty(&peer, &terminal, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    SerialPortSetDevice(0, name);
    SerialPortStart(0, 115200, &CountBytes, nullptr);
    const std::vector<uint8_t> chunk(static_cast<size_t>(state.range(0)), 0x5A);
    int64_t expected = 0;
    for (auto _ : state) {
        size_t done = 0;
        while (done < chunk.size()) {
            // A write may take only part of the chunk, so done moves on by what was accepted and
            // the rest is offered again. A failed write adds nothing and is retried.
            const ssize_t n = write(peer, chunk.data() + done, chunk.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
        }
        expected += static_cast<int64_t>(chunk.size());
        while (gSerialBytes.load(std::memory_order_relaxed) < expected) {
        }
    }
    state.SetBytesProcessed(expected);
    SerialPortClose(0);
    close(peer);
    close(terminal);
}
// Rates use wall-clock time, because the delivery happens outside the benchmark thread, whose own
// CPU time would not describe it.
BENCHMARK(BM_SerialReceive)->Arg(256)->Arg(4096)->UseRealTime();

void BM_KitChecksumSum(benchmark::State& state)
{
    std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)));
    // A repeating pattern cut to one byte, for example i = 9 gives 279 - 256 = 23, so the sum runs
    // over varied data.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) {
        benchmark::DoNotOptimize(KitInternetChecksumSum(frame.data(), static_cast<int32_t>(frame.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KitChecksumSum)->Arg(1500);

}  // namespace

BENCHMARK_MAIN();
