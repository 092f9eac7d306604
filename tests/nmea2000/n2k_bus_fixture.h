// Two units on one virtual CAN bus, plus a probe endpoint that sends and
// captures raw frames as a third node would.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nmea2000/n2k_can_link.h"
#include "nmea2000/n2k_stack.h"
#include "platform/socket_can.h"

namespace n2ktest {

inline std::string NewBusName()
{
    static int number = 0;
    return "virtual:n2k" + std::to_string(getpid()) + "_" + std::to_string(++number);
}

// One received message as the dispatch handed it over.
struct tReceived {
    uint32_t pgn = 0;
    uint8_t source = 0;
    std::vector<uint8_t> data;
};

// Handlers are plain functions: each unit's messages go to its own list.
inline std::vector<tReceived>& ReceivedA()
{
    static std::vector<tReceived> list;
    return list;
}
inline std::vector<tReceived>& ReceivedB()
{
    static std::vector<tReceived> list;
    return list;
}
inline void HandlerA(uint32_t pgn, uint8_t source, uint8_t, uint16_t length, const uint8_t* data)
{
    ReceivedA().push_back(tReceived{pgn, source, std::vector<uint8_t>(data, data + length)});
}
inline void HandlerB(uint32_t pgn, uint8_t source, uint8_t, uint16_t length, const uint8_t* data)
{
    ReceivedB().push_back(tReceived{pgn, source, std::vector<uint8_t>(data, data + length)});
}

class tBus {
public:
    explicit tBus(const std::string& name = NewBusName()) : mName(name)
    {
        EXPECT_EQ(CanEndpointOpen(mName.c_str(), &mProbe), 0);
        ReceivedA().clear();
        ReceivedB().clear();
    }

    const std::string& Name() const { return mName; }

    void Send(uint32_t id, std::vector<uint8_t> bytes)
    {
        tCanWireFrame f;
        f.id = id;
        f.extended = true;
        f.length = static_cast<uint8_t>(bytes.size());
        if (!bytes.empty()) std::memcpy(f.data, bytes.data(), bytes.size());
        ASSERT_EQ(mProbe->Send(f), 0);
    }

    // Frames seen by the probe since the last call.
    std::vector<tCanWireFrame> Take()
    {
        std::vector<tCanWireFrame> out;
        tCanWireFrame f;
        while (mProbe->Receive(&f)) out.push_back(f);
        return out;
    }

private:
    std::string mName;
    std::unique_ptr<tCanEndpoint> mProbe;
};

// One unit: a stack on its own endpoint of the bus.
class tUnit {
public:
    tUnit(const tBus& bus, uint64_t serial) : mLink(bus.Name()), mStack(mLink)
    {
        EXPECT_EQ(mStack.StackInit(serial), kN2kOk);
    }
    tN2kStack& Stack() { return mStack; }
    uint8_t Address() { return mStack.GetOwnAddress(0); }

private:
    tN2kEndpointLink mLink;
    tN2kStack mStack;
};

// Polls and ticks the units n times (a tick per poll: 10 ms each).
template <typename... Units>
void Steps(int n, Units&... units)
{
    for (int i = 0; i < n; ++i) {
        (units.Stack().Poll(0), ...);
        (units.Stack().Tick(), ...);
    }
}

inline uint32_t PgnOf(const tCanWireFrame& f)
{
    return (f.id >> 8) & 0x1FFFF;
}

inline uint8_t SourceOf(const tCanWireFrame& f)
{
    return static_cast<uint8_t>(f.id & 0xFF);
}

// Claim frame of a NAME from an address.
inline std::vector<uint8_t> NameBytes(uint64_t name)
{
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(name >> (8 * i));
    return b;
}

// Sends a fast packet from the probe.
inline void SendFastPacket(tBus& bus, uint32_t id, uint8_t sequence, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f(8, 0xFF);
    f[0] = static_cast<uint8_t>(sequence << 5);
    f[1] = static_cast<uint8_t>(data.size());
    size_t at = 0;
    for (int i = 2; i < 8 && at < data.size(); ++i) f[i] = data[at++];
    bus.Send(id, f);
    for (uint8_t counter = 1; at < data.size(); ++counter) {
        std::fill(f.begin(), f.end(), 0xFF);
        f[0] = static_cast<uint8_t>(sequence << 5 | counter);
        for (int i = 1; i < 8 && at < data.size(); ++i) f[i] = data[at++];
        bus.Send(id, f);
    }
}

// Reassembles the fast packets of one PGN from captured frames.
inline std::vector<std::vector<uint8_t>> FastPackets(const std::vector<tCanWireFrame>& frames, uint32_t pgn)
{
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> current;
    size_t expected = 0;
    for (const tCanWireFrame& f : frames) {
        if (PgnOf(f) != pgn) continue;
        if ((f.data[0] & 0x1F) == 0) {
            current.assign(f.data + 2, f.data + 8);
            expected = f.data[1];
        } else {
            current.insert(current.end(), f.data + 1, f.data + 8);
        }
        if (current.size() >= expected && expected > 0) {
            current.resize(expected);
            out.push_back(current);
            expected = 0;
        }
    }
    return out;
}

}  // namespace n2ktest
