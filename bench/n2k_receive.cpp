// The unit's NMEA 2000 receive path under a full bus: each 5 ms step polls
// the stack, dispatches every received message to the bus monitor and runs
// the monitor's step (the stack's tick every second step), while another
// node on the same virtual bus sends a 250 kbit/s load of about 1,900
// frames/s: GNSS fast packets (position 129029, 7 frames at 10 Hz per
// receiver, two receivers; satellites 129540) and engine data (rapid 127488
// at 100 Hz for two engines, dynamic 127489 fast packets), positions and
// COG/SOG, depth and speed.
//
// Counters:
//   p99_ms        99th percentile of one step's work
//   lost          messages sent but not handed to the monitor, on time
//   lost_late50/100/500  the same when one step comes 50, 100, 500 ms late
//                 (all frames of that gap read in one step)
//   ratio_to_raw  step work over a raw send and receive of the same frames
//                 on the virtual bus, same run
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_can_link.h"
#include "nmea2000/n2k_stack.h"
#include "platform/socket_can.h"

namespace {

struct tMessage {
    uint32_t id;
    std::vector<tCanWireFrame> frames;
};

tCanWireFrame Frame(uint32_t id, const uint8_t* d)
{
    tCanWireFrame f;
    f.id = id;
    f.extended = true;
    f.length = 8;
    std::memcpy(f.data, d, 8);
    return f;
}

tMessage Single(uint32_t pgn, uint8_t priority, uint8_t source)
{
    const uint32_t id = static_cast<uint32_t>(priority) << 26 | pgn << 8 | source;
    const uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return tMessage{id, {Frame(id, d)}};
}

tMessage Fast(uint32_t pgn, uint8_t priority, uint8_t source, int length, uint8_t sequence)
{
    const uint32_t id = static_cast<uint32_t>(priority) << 26 | pgn << 8 | source;
    tMessage m{id, {}};
    uint8_t d[8];
    std::memset(d, 0x11, sizeof d);
    d[0] = static_cast<uint8_t>(sequence << 5);
    d[1] = static_cast<uint8_t>(length);
    m.frames.push_back(Frame(id, d));
    for (int sent = 6, k = 1; sent < length; sent += 7, ++k) {
        std::memset(d, 0x22, sizeof d);
        d[0] = static_cast<uint8_t>(sequence << 5 | k);
        m.frames.push_back(Frame(id, d));
    }
    return m;
}

// One second of traffic in 200 steps of 5 ms: the messages of each step.
std::vector<std::vector<tMessage>> OneSecond()
{
    std::vector<std::vector<tMessage>> steps(200);
    uint8_t seq = 0;
    for (int s = 0; s < 200; ++s) {
        auto& st = steps[s];
        // Engine rapid, two engines, 200 Hz each.
        st.push_back(Single(127488, 2, 40));
        st.push_back(Single(127488, 2, 41));
        // Position rapid and COG/SOG: 200 and 100 Hz from one receiver,
        // 50 Hz from the other.
        st.push_back(Single(129026, 2, 42));
        if (s % 2 == 0) st.push_back(Single(129025, 2, 42));
        if (s % 4 == 0) {
            st.push_back(Single(129025, 2, 43));
            st.push_back(Single(129026, 2, 43));
        }
        // GNSS position, 20 Hz per receiver, 43 bytes (7 frames).
        if (s % 10 == 0) st.push_back(Fast(129029, 3, 42, 43, seq++ & 7));
        if (s % 10 == 5) st.push_back(Fast(129029, 3, 43, 43, seq++ & 7));
        // Satellites in view, 2 Hz, 223 bytes (32 frames).
        if (s % 100 == 50) st.push_back(Fast(129540, 6, 42, 223, seq++ & 7));
        // Engine dynamic, 10 Hz per engine, 26 bytes (4 frames).
        if (s % 20 == 5) st.push_back(Fast(127489, 2, 40, 26, seq++ & 7));
        if (s % 20 == 15) st.push_back(Fast(127489, 2, 41, 26, seq++ & 7));
        // Depth 10 Hz, speed 100 Hz; battery, fluid levels and environment
        // 200 Hz; trim tabs 50 Hz.
        if (s % 20 == 3) st.push_back(Single(128267, 3, 44));
        if (s % 2 == 1) st.push_back(Single(128259, 2, 44));
        st.push_back(Single(127508, 6, 45));
        st.push_back(Single(127505, 6, 46));
        st.push_back(Single(130310, 5, 47));
        if (s % 4 == 2) st.push_back(Single(130576, 3, 47));
    }
    return steps;
}

size_t gReceived = 0;
tN2kBusMonitor* gMonitor = nullptr;
void Handler(uint32_t pgn, uint8_t source, uint8_t own, uint16_t length, const uint8_t* data)
{
    ++gReceived;
    gMonitor->OnMessage(pgn, source, own, length, data);
}

struct tRig {
    std::string bus = "virtual:n2kbench" + std::to_string(getpid());
    std::unique_ptr<tCanEndpoint> sender;
    std::unique_ptr<tCanEndpoint> rawReceiver;
    tN2kEndpointLink link{bus};
    tN2kStack stack{link};
    tN2kBusMonitor monitor{stack};
    bool odd = false;

    bool Open()
    {
        if (CanEndpointOpen(bus.c_str(), &sender) != 0) return false;
        stack.StackInit(99);
        gMonitor = &monitor;
        monitor.Start(tN2kDeviceList{});
        for (int i = 0; i < 60; ++i) StepUnit();
        // The senders claim their addresses, so the monitor knows them.
        for (uint8_t a = 40; a <= 47; ++a) {
            uint8_t name[8] = {a, 0, 0x20, 0xE8, 0, 0x82, 0x78, 0xC0};
            sender->Send(Frame(0x18EEFF00u | a, name));
        }
        for (int i = 0; i < 5; ++i) StepUnit();
        return true;
    }
    void StepUnit()
    {
        stack.DispatchReceived(&Handler);
        monitor.Step();
        odd = !odd;
        if (!odd) stack.Tick();
    }
    void SendStep(const std::vector<tMessage>& step, size_t* messages)
    {
        for (const tMessage& m : step) {
            for (const tCanWireFrame& f : m.frames) sender->Send(f);
            ++*messages;
        }
    }
};

void BM_N2kReceiveStep(benchmark::State& state)
{
    const auto second = OneSecond();
    size_t framesPerSecond = 0;
    for (const auto& st : second) {
        for (const tMessage& m : st) framesPerSecond += m.frames.size();
    }
    tRig rig;
    if (!rig.Open()) {
        state.SkipWithError("no virtual CAN bus");
        return;
    }
    std::vector<double> stepMs;
    size_t sent = 0;
    gReceived = 0;
    double workNs = 0;
    for (auto _ : state) {
        for (const auto& st : second) {
            rig.SendStep(st, &sent);
            const auto t0 = std::chrono::steady_clock::now();
            rig.StepUnit();
            const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            stepMs.push_back(ns / 1e6);
            workNs += ns;
        }
    }
    const size_t lost = sent - std::min(sent, gReceived);

    // The same frames raw: sent by one endpoint, received by another.
    std::unique_ptr<tCanEndpoint> raw;
    CanEndpointOpen(rig.bus.c_str(), &raw);
    double rawNs = 0;
    size_t rawSent = 0;
    const size_t rounds = std::max<size_t>(1, stepMs.size() / second.size());
    for (size_t r = 0; r < rounds; ++r) {
        for (const auto& st : second) {
            const auto t0 = std::chrono::steady_clock::now();
            rig.SendStep(st, &rawSent);
            tCanWireFrame f;
            while (raw->Receive(&f)) {
            }
            rawNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    rig.StepUnit();  // drains what the raw round also sent to the unit

    // Late steps: the frames of 10, 20 and 100 steps arrive before one step.
    auto lateLoss = [&](int steps) {
        for (int i = 0; i < 100; ++i) rig.StepUnit();
        size_t lateSent = 0;
        gReceived = 0;
        for (int i = 0; i < steps; ++i) rig.SendStep(second[static_cast<size_t>(i) % second.size()], &lateSent);
        for (int i = 0; i < 100; ++i) rig.StepUnit();
        return static_cast<double>(lateSent - std::min(lateSent, gReceived));
    };
    std::sort(stepMs.begin(), stepMs.end());
    state.counters["p99_ms"] = stepMs[stepMs.size() * 99 / 100];
    state.counters["frames_per_s"] = static_cast<double>(framesPerSecond);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["ratio_to_raw"] = rawNs > 0 ? workNs / rawNs : 0;
    state.counters["lost_late50"] = lateLoss(10);
    state.counters["lost_late100"] = lateLoss(20);
    state.counters["lost_late500"] = lateLoss(100);
}
BENCHMARK(BM_N2kReceiveStep)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
