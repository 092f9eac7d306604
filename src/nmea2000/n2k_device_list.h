// The list of devices seen on the NMEA 2000 bus, as far as others ask it:
// how many devices carry a product code. Until the stack fills it from the
// bus, devices are added with Add (tests do).
#pragma once

#include <cstdint>

class tN2kDeviceList {
public:
    static constexpr int32_t kCapacity = 64;

    static tN2kDeviceList& The();

    // Number of listed devices with that product code.
    [[nodiscard]] int32_t CountProduct(uint16_t productCode) const;
    // Lists a device (a full list drops it).
    void Add(uint16_t productCode);
    void Clear() { mCount = 0; }

private:
    uint16_t mProducts[kCapacity] = {};
    int32_t mCount = 0;
};
