/*
 * Turns a row's block count into the percentage its bar shows.
 */
#include "nmea2000/software_update_row.h"

#include <algorithm>

int32_t tSoftwareUpdateRow::Percent(uint32_t imageLength) const
{
    if (imageLength == 0 || progress <= 0) return 0;
    // The product is 64 bits wide because a progress above 335544 would wrap 32 bits.
    const uint64_t p = static_cast<uint64_t>(progress) * 12800u / imageLength;
    return static_cast<int32_t>(std::min<uint64_t>(p, 100));
}
