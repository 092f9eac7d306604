// Fuel and fluid devices on a virtual bus, played by a probe: their
// claims, product information, fluid warnings, engine data, fuel totals and
// the engine-and-tank layout, as the pages' tests put them on the bus.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "n2k_bus_fixture.h"

namespace n2ktest {

struct tPeer {
    uint8_t address;
    uint8_t instance;
    uint16_t product;
    const char* model;
    const char* software = nullptr;  // the software version text, when one is reported
};

inline constexpr uint8_t kPeerSender = 40;  // fluid-level sender, product 1781
inline constexpr uint8_t kPeerFlow = 41;    // fuel-flow sensor, product 5868
inline constexpr uint8_t kPeerEngine = 42;  // engine interface, product 4088
inline constexpr tPeer kFuelPeers[] = {
    {kPeerSender, 0, 1781, "Fluid Level"},
    {kPeerFlow, 0, 5868, "Fuel Flow"},
    {kPeerEngine, 0, 4088, "Engine Interface"},
};

inline uint32_t PeerId(uint32_t pgn, uint8_t source, uint8_t priority = 6)
{
    return uint32_t{priority} << 26 | pgn << 8 | source;
}

// Claim (unique number and manufacturer in the low 32 bits, instance in
// byte 4) and product information.
inline void SendPeerClaim(tBus& bus, const tPeer& p)
{
    const uint64_t name = (uint64_t{0x00A5} << 21 | p.address) | uint64_t{p.instance} << 32 | uint64_t{0x80} << 56;
    bus.Send(PeerId(60928, p.address) | 0xFF00, NameBytes(name));
}
inline void SendPeerProduct(tBus& bus, const tPeer& p)
{
    std::vector<uint8_t> d(134, 0xFF);
    d[0] = 0x08;
    d[1] = 0x08;
    d[2] = static_cast<uint8_t>(p.product);
    d[3] = static_cast<uint8_t>(p.product >> 8);
    for (size_t i = 0; i < 32; ++i) d[4 + i] = i < std::strlen(p.model) ? static_cast<uint8_t>(p.model[i]) : 0;
    if (p.software != nullptr) {
        for (size_t i = 0; i < 32; ++i) {
            d[36 + i] = i < std::strlen(p.software) ? static_cast<uint8_t>(p.software[i]) : 0;
        }
    }
    d[132] = 1;
    d[133] = 1;
    SendFastPacket(bus, PeerId(126996, p.address), 1, d);
}
// 130838: states high << 4 | low, instance, level.
inline void SendFluidWarning(tBus& bus, uint8_t address, uint8_t states, uint8_t instance, uint8_t level)
{
    SendFastPacket(bus, PeerId(130838, address), 2, {0x41, 0x87, 0, 0, 0, states, instance, level});
}
// 127489 with a valid fuel rate (10.0 L/h): the sender is an engine source.
inline void SendEngineDynamic(tBus& bus, uint8_t address, uint8_t instance)
{
    std::vector<uint8_t> d(26, 0);
    d[0] = instance;
    d[9] = 100;
    SendFastPacket(bus, PeerId(127489, address, 2), 3, d);
}
// 130832 fuel totals with a K-Value of kValue / 250.
inline void SendFuelUsed(tBus& bus, uint8_t address, uint8_t instance, int16_t kValue)
{
    std::vector<uint8_t> d(22, 0);
    d[0] = 0x41;
    d[1] = 0x87;
    d[2] = instance;
    d[3] = 0x10;
    d[20] = static_cast<uint8_t>(kValue);
    d[21] = static_cast<uint8_t>(kValue >> 8);
    SendFastPacket(bus, PeerId(130832, address), 4, d);
}
// 130835 engine-and-tank layout: type and the capacities A, B, C in tenths
// of a litre.
inline void SendTankLayout(tBus& bus, uint8_t address, uint8_t type, uint16_t a, uint16_t b, uint16_t c)
{
    SendFastPacket(bus, PeerId(130835, address), 5,
                   {0x41, 0x87, 0, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b),
                    static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), type});
}

}  // namespace n2ktest
