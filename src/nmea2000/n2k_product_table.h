// The products the unit knows on the NMEA 2000 bus: each software image id
// with the product code the product reports and the name shown for it. The
// bus monitor keeps a reported product code only when it is listed here (by
// code in a product information, by image id in the maker's proprietary one),
// and an update image goes to the devices of its image id's product.
#pragma once

#include <cstdint>

struct tN2kProduct {
    uint16_t imageId;
    uint16_t productCode;
    const char* name;
};

// A product with two image ids has two rows.
inline constexpr int32_t kN2kProductRows = 15;

// The first row with that product code, or with that image id; null when
// there is none.
[[nodiscard]] const tN2kProduct* N2kProductByCode(uint16_t productCode);
[[nodiscard]] const tN2kProduct* N2kProductByImage(uint16_t imageId);
