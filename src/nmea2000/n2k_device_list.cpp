#include "nmea2000/n2k_device_list.h"

tN2kDeviceList& tN2kDeviceList::The()
{
    static tN2kDeviceList list;
    return list;
}

int32_t tN2kDeviceList::CountProduct(uint16_t productCode) const
{
    int32_t n = 0;
    for (int32_t i = 0; i < mCount; ++i) n += mProducts[i] == productCode ? 1 : 0;
    return n;
}

void tN2kDeviceList::Add(uint16_t productCode)
{
    if (mCount < kCapacity) mProducts[mCount++] = productCode;
}
